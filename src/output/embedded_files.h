// Files built into the program: the bytes of a few files read at build time
// (cmake/EmbedFiles.cmake generates the table), so that the program can
// write them out wherever it runs.
#ifndef VORLITH_OUTPUT_EMBEDDED_FILES_H
#define VORLITH_OUTPUT_EMBEDDED_FILES_H

#include <cstddef>

struct EmbeddedFile {
    const char* name;           // the name it was embedded under, e.g. "leaflet.js"
    const unsigned char* data;  // size bytes, followed by one NUL byte
    size_t size;
};

// The file embedded under name, or null when there is none. The web map
// embeds "leaflet.js" and "leaflet.css" (Debian's libjs-leaflet) and its
// page template "webmap.html".
const EmbeddedFile* embeddedFile(const char* name);

#endif
