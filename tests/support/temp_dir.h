// A directory of one test's own, made with mkdtemp and removed with all it
// holds when the object goes: names never collide across concurrent test
// runs, whatever PID namespace each runs in.
#ifndef TESTS_SUPPORT_TEMP_DIR_H
#define TESTS_SUPPORT_TEMP_DIR_H

#include <set>
#include <string>

class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A whole file's bytes; empty when it cannot be read.
std::string read_file(const std::string& path);

// The names of the entries in a directory (not . and ..).
std::set<std::string> names_in(const std::string& dir);

#endif
