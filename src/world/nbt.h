// Reader for NBT documents (gzip file or decompressed bytes in memory).
// The tree points into the source bytes; payloads are never copied.
#ifndef VORLITH_NBT_H
#define VORLITH_NBT_H

#include <list>
#include <map>
#include <string>

enum TagType {
    tagEnd = 0,
    tagByte = 1,
    tagShort = 2,
    tagInt = 3,
    tagLong = 4,
    tagFloat = 5,
    tagDouble = 6,
    tagByteArray = 7,
    tagString = 8,
    tagList = 9,
    tagCompound = 10,
};

class NBT_Tag {
public:
    NBT_Tag();
    NBT_Tag(unsigned char*& cursor, const unsigned char* end, std::string& name);
    NBT_Tag(unsigned char*& cursor, const unsigned char* end, TagType type);
    virtual ~NBT_Tag();

    bool getCompound(std::string name, NBT_Tag*& out);
    bool getByteArray(std::string name, unsigned char*& data, int& length);
    bool getInt(std::string name, int& out);
    bool getShort(std::string name, short& out);
    bool getLong(std::string name, long long& out);

    std::map<std::string, NBT_Tag*>* children = nullptr;
    std::list<NBT_Tag*>* items = nullptr;
    TagType type = tagEnd;
    unsigned char* data = nullptr;
    int length = 0;

protected:
    void parseData(unsigned char*& cursor, const unsigned char* end, std::string* name);
    // Parses this tag's payload; depth is the nesting level of this tag
    // (the root compound is level 1). Containers deeper than kMaxDepth fail.
    void parsePayload(unsigned char*& cursor, const unsigned char* end, int depth);

    static constexpr int kMaxDepth = 512;

private:
    NBT_Tag(unsigned char*& cursor, const unsigned char* end, std::string& name, int depth);
    NBT_Tag(unsigned char*& cursor, const unsigned char* end, TagType type, int depth);
    NBT_Tag(const NBT_Tag&) = delete;
    NBT_Tag& operator=(const NBT_Tag&) = delete;
};

class NBT : public NBT_Tag {
public:
    NBT();
    NBT(const char* path, bool& success);
    NBT(unsigned char* bytes, unsigned int byteCount, bool inPlace, bool& success);
    ~NBT() override;
    NBT(const NBT&) = delete;
    NBT& operator=(const NBT&) = delete;

    unsigned char* buffer = nullptr;
    char* filename = nullptr;
    unsigned int size = 0;
};

#endif
