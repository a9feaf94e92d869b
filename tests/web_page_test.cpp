// The web map's page without a browser: what it names comes out escaped,
// the download link encoded, Leaflet written as built in, the relative link
// from the page to the picture, and failures that name the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "output/embedded_files.h"
#include "output/web_page.h"
#include "testutil.h"
#include "worldbuilder.h"

namespace {

// The values are chosen to be recognisable in the page, so a change here needs the matching change
// in the list of wanted texts.
WebMapInfo sampleInfo() {
    WebMapInfo info;
    // In order: originX, originY, scaling, orientation and topLevel. Orientation 2 is what the
    // page must show as "South".
    info.geometry = MapGeometry{262, 388, 2, 2, 128};
    info.width = 522;
    info.height = 600;
    info.maxZoom = 2;
    // Holds all five characters that HTML needs escaped, so leaving out one of them breaks the
    // title and the heading.
    info.worldName = "My <b>\"world\"</b> & 'co'";
    info.dimension = "Nether";
    info.modes = "night, caves";
    // More digits than the page shows: 12.34 must come out as "12.3 s".
    info.renderSeconds = 12.34;
    // Block x and z, then red, green and blue, which the page lists under "rgb".
    info.markers = {{5, -3, 173, 44, 40}};
    // Used in two ways: the link keeps the path and percent-encodes the name, while the visible
    // text shows the name alone, HTML-escaped.
    info.pictureFile = "../pics/a b&c<1>.png";
    return info;
}

TEST(WebPage, UserTextsAreEscapedAndTheLinkEncoded) {
    // The folder web does not exist yet, so writeWebPage has to create it.
    const std::string dir = wb::tempDir("page") + "/web";
    ASSERT_TRUE(writeWebPage(dir, sampleInfo()));
    const std::string html = tu::slurp(dir + "/index.html");
    EXPECT_EQ(html.find("{{"), std::string::npos) << "a field was left unfilled";
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    // The raw name may appear neither in the link nor in the text beside it.
    EXPECT_EQ(html.find("a b&c"), std::string::npos);
    const std::vector<std::string> wanted = {
        "<title>My &lt;b&gt;&quot;world&quot;&lt;/b&gt; &amp; &#39;co&#39; &ndash; vorlith map</title>",
        "<h1>My &lt;b&gt;&quot;world&quot;&lt;/b&gt; &amp; &#39;co&#39;</h1>",
        "<td>Nether</td>",
        "<td>night, caves</td>",
        "<td>South</td>",
        "<td>522 &times; 600 pixels</td>",
        "<td>12.3 s</td>",
        "<a href=\"../pics/a%20b%26c%3C1%3E.png\" download>Download the picture (a b&amp;c&lt;1&gt;.png)</a>",
        "\"originX\": 262, \"originY\": 388, \"scaling\": 2, \"orientation\": 2, \"topLevel\": 128",
        "\"markers\": [{\"x\": 5, \"z\": -3, \"rgb\": [173, 44, 40]}]",
    };
    for (const std::string& w : wanted) EXPECT_NE(html.find(w), std::string::npos) << w;
}

TEST(WebPage, WithoutPictureOrModesThereIsNoLinkAndModeIsNormal) {
    WebMapInfo info = sampleInfo();
    info.pictureFile.clear();
    info.modes.clear();
    const std::string dir = wb::tempDir("page-plain");
    ASSERT_TRUE(writeWebPage(dir, info));
    const std::string html = tu::slurp(dir + "/index.html");
    // The word occurs in both the link's attribute and the file name's label, so the whole link
    // has to be gone, not just its target.
    EXPECT_EQ(html.find("download"), std::string::npos);
    EXPECT_NE(html.find("<td>normal</td>"), std::string::npos);
}

// Leaflet is written as it was built in, and the built-in copy is the
// library's own files.
TEST(WebPage, LeafletIsWrittenBesideThePage) {
    const std::string dir = wb::tempDir("page-leaflet");
    ASSERT_TRUE(writeWebPage(dir, sampleInfo()));
    for (const char* name : {"leaflet.js", "leaflet.css"}) {
        const EmbeddedFile* f = embeddedFile(name);
        ASSERT_NE(f, nullptr) << name;
        // Built from pointer and size, so a zero byte in the data would not cut the comparison
        // short.
        const std::string builtIn(reinterpret_cast<const char*>(f->data), f->size);
        EXPECT_EQ(tu::slurp(dir + "/" + name), builtIn) << name;
        // Compares with the library's files on disk too; the check above alone would pass if a
        // wrong copy had been built in.
        EXPECT_EQ(tu::slurp(std::string(VORLITH_LEAFLET_DIR) + "/" + name), builtIn) << name;
    }
    // An unknown name gives a null pointer, so callers must check before they read data or size.
    EXPECT_EQ(embeddedFile("nothing.js"), nullptr);
}

TEST(WebPage, PageLinkReachesThePictureFromThePage) {
    const struct {
        const char* dir;
        const char* target;
        const char* want;
    } cases[] = {
        {"web", "map.png", "../map.png"},
        {"web", "web/map.png", "map.png"},
        {"out/web", "out/pics/map.png", "../pics/map.png"},
        {"./web/", "./x/../map.png", "../map.png"},
        {"", "map.png", "map.png"},
        {".", "pics/map.png", "pics/map.png"},
        {"web", "../map.png", "../../map.png"},
        {"/srv/web", "/srv/map.png", "../map.png"},
        {"/srv/web/", "/srv/web/pics/map.png", "pics/map.png"},
        {"/srv/web", "/../srv/web/map.png", "map.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(pageLink(c.dir, c.target), c.want) << c.dir << " -> " << c.target;
    // One path absolute and the other not, or a page directory above the
    // working directory: still relative, by way of the working directory.
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    const std::string cwd = buf;
    ASSERT_NE(cwd, "/");
    std::string toRoot;  // from the working directory up to the root
    for (char ch : cwd)
        if (ch == '/') toRoot += "../";
    // (A top folder the working directory cannot lie in, so that the link
    // goes up to the root: one that shares its top, as /tmp can, is
    // reached by a shorter way.)
    EXPECT_EQ(pageLink("web", "/vorlith-nowhere/map.png"), "../" + toRoot + "vorlith-nowhere/map.png");
    EXPECT_EQ(pageLink("/srv/web", "pics/map.png"), "../../" + cwd.substr(1) + "/pics/map.png");
    const std::string name = cwd.substr(cwd.find_last_of('/') + 1);
    EXPECT_EQ(pageLink("../web", "map.png"), "../" + name + "/map.png");
}

TEST(WebPage, FailuresNameTheFileAndTheReason) {
    const std::string base = wb::tempDir("page-fail");
    // Directories above the page's are created; a file in the way is not.
    ASSERT_TRUE(writeWebPage(base + "/new/deeper/web", sampleInfo()));
    // A plain file where a folder is needed, so creating the page's folder fails at that step and
    // the message names the file, not the full path.
    wb::writeFile(base + "/file", {1});
    // A folder with the page's own name lets the directory step succeed and makes opening the page
    // fail.
    wb::makeDirs(base + "/web/index.html");
    const struct {
        std::string dir, want;
    } cases[] = {
        {base + "/file/web", "Error creating directory '" + base + "/file': Not a directory.\n"},
        {base + "/web", "Error opening '" + base + "/web/index.html' for writing: Is a directory.\n"},
    };
    for (const auto& c : cases) {
        // Starts as true, so the check below passes only if the call really returned false.
        bool ok = true;
        const std::string out = tu::capture([&] { ok = writeWebPage(c.dir, sampleInfo()); });
        EXPECT_FALSE(ok) << c.dir;
        // Compares everything printed, so a second message or a missing line end fails as well.
        EXPECT_EQ(out, c.want);
    }
}

TEST(WebPage, HtmlEscapeReplacesTheFiveSpecialCharacters) {
    // The ampersands of the inserted entities must not be escaped again: "<" has to give "&lt;"
    // and not "&amp;lt;".
    EXPECT_EQ(htmlEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
    EXPECT_EQ(htmlEscape("plain"), "plain");
    EXPECT_EQ(htmlEscape(""), "");
}

}  // namespace
