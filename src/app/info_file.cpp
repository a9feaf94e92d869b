/*
 * Works out where the world's origin falls in the picture and writes that with the scale,
 * orientation, picture size and current time. startInfoFile gathers the values into one
 * InfoValues, picks a writer by the path's ending and leaves the flushed file pending in a
 * ReplacingFile; writeInfoFile adds the commit. The writers return nothing, so a failed write is
 * noticed only through the stream's state after they finish.
 */
#include "app/info_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/settings.h"
#include "base/format.h"
#include "base/orientation.h"
#include "base/replacing_file.h"

namespace {

// What the three formats write.
struct InfoValues {
    long long originX, originY;
    // Picture rows per block level (offsetY); the text format prints it as "Y-Offset".
    int scale;
    // Printed unescaped inside quotes by the JSON and XML writers, so it must hold no quote or
    // markup characters.
    const char* orientation;
    int width, height;
    time_t now;
};

void writeJson(FILE* f, const InfoValues& v) {
    fprintf(f,
            "{\n"
            " \"origin\" : {\n"
            "  \"x\" : %lld,\n"
            "  \"y\" : %lld\n"
            " },\n"
            " \"geometry\" : {\n"
            "  \"scaling\" : %d,\n"
            "  \"orientation\" : \"%s\"\n"
            " },\n"
            " \"image\" : {\n"
            "  \"x\" : %d,\n"
            "  \"y\" : %d\n"
            " },\n"
            " \"meta\" : {\n"
            "  \"timestamp\" : %lu\n"
            " }\n"
            "}\n",
            v.originX, v.originY, v.scale, v.orientation, v.width, v.height,
            static_cast<unsigned long>(v.now));
}

void writeXml(FILE* f, const InfoValues& v) {
    fprintf(f,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
            "<map>\n"
            " <origin x=\"%lld\" y=\"%lld\" />\n"
            " <geometry scaling=\"%d\" orientation=\"%s\" />\n"
            " <image x=\"%d\" y=\"%d\" />\n"
            " <meta timestamp=\"%lu\" />\n"
            "</map>\n",
            v.originX, v.originY, v.scale, v.orientation, v.width, v.height,
            static_cast<unsigned long>(v.now));
}

void writeText(FILE* f, const InfoValues& v) {
    const struct tm* local = localtime(&v.now);
    // asctime ends its string with a newline, so the fallback is a bare newline to keep the same
    // line layout.
    const char* when = local != nullptr ? asctime(local) : "\n";
    fprintf(f,
            "Origin at %lld, %lld\n"
            "Y-Offset: %d, Orientation: %s\n"
            "Image resolution: %dx%d\n"
            "Rendered on: %s\n",
            v.originX, v.originY, v.scale, v.orientation, v.width, v.height, when);
}

}  // namespace

bool startInfoFile(ReplacingFile& out, const char* path, int originShiftX, int originShiftY, int width,
                   int height) {
    // 64-bit arithmetic: the chunk bounds may lie far from the origin.
    const ChunkArea total = g_Pass.totalArea();
    // Position in the uncropped picture; the shifts are added below. With origin.x 500 and 40
    // pixels cut from the left, originShiftX is -40 and the file says 460.
    const PixelOffset origin =
        mapOrigin(g_Settings.orientation, total, g_Settings.offsetY, g_Pass.world.count);

    if (!out.open(path, "w")) return false;
    FILE* f = out.file();
    const InfoValues values{static_cast<long long>(originShiftX + origin.x),
                            static_cast<long long>(originShiftY + origin.y),
                            g_Settings.offsetY,
                            orientationName(g_Settings.orientation),
                            width,
                            height,
                            time(nullptr)};
    if (endsWith(path, ".json"))
        writeJson(f, values);
    else if (endsWith(path, ".xml"))
        writeXml(f, values);
    else
        writeText(f, values);
    // Flushed now, so that a full disk shows before the render, not after.
    errno = 0;
    // ferror catches a write that already failed inside a writer, which a later successful flush
    // would not report.
    if (fflush(f) != 0 || ferror(f) != 0) {
        // Saved because discarding may itself change errno, and the caller reports the cause of
        // the failed write.
        const int error = errno;
        out.discard();
        errno = error;
        return false;
    }
    return true;
}

bool writeInfoFile(const char* path, int originShiftX, int originShiftY, int width, int height) {
    ReplacingFile out;
    // The commit is reached only after a complete write; on failure errno passes through
    // untouched.
    return startInfoFile(out, path, originShiftX, originShiftY, width, height) && out.commit();
}
