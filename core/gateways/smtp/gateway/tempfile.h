// A temporary file of the gateway in TMPDIR (else /tmp): made empty when
// the object is made, removed when it goes.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct TempFile {
    std::string path;
    explicit TempFile(const char* prefix, const std::string& suffix = "") {
        const char* dir = getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/" + prefix + "XXXXXX" + suffix;
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        int fd = mkstemps(buf.data(), static_cast<int>(suffix.size()));
        if (fd >= 0) {
            close(fd);
            path = buf.data();
        }
    }
    ~TempFile() {
        if (!path.empty()) unlink(path.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    bool ok() const { return !path.empty(); }
    // The file stays: its name is the caller's, to remove.
    std::string release() {
        std::string p;
        p.swap(path);
        return p;
    }
    void clear() const {
        if (FILE* f = fopen(path.c_str(), "w")) fclose(f);
    }
};
