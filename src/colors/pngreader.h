// Loads a whole PNG picture in its stored form (no expansion or conversion).
#ifndef VORLITH_PNGREADER_H
#define VORLITH_PNGREADER_H

class PngReader {
public:
    explicit PngReader(const char* path);
    virtual ~PngReader();
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    unsigned char* imageData = nullptr;
    int width = 0;
    int height = 0;
    int format = 5;  // 0 RGB, 1 RGBA, 2 grey, 3 grey+alpha, 4 palette, 5 other/failed
    int bitDepth = 0;
    int bytesPerPixel = 0;
};

#endif
