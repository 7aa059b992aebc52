#include "machinery/filepool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include "platform/leaffile.h"
#include "platform/outputdir.h"

namespace drombix {
namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A fresh folder in the temp folder, open as `dir`; its path, ending in '/'.
std::string scratch(const char* name, OutputDir& dir) {
    OutputDir temp;
    EXPECT_EQ(temp.open(::testing::TempDir()), 0);
    removetree(temp.fd(), name);
    EXPECT_EQ(dir.make(temp, name), 0);
    return ::testing::TempDir() + name + "/";
}

TEST(FilePool, EveryFileIsWrittenWhateverTheThreads) {
    for (const unsigned threads : {0u, 1u, 3u}) {
        SCOPED_TRACE(threads);
        OutputDir root;
        const std::string dir = scratch("filepool-all", root);
        ASSERT_EQ(makefolderin(root, "sub"), 0);
        {
            FilePool pool(root, threads);
            int code = 0;
            for (int i = 0; i < 2000; ++i) {
                ASSERT_TRUE(pool.write("sub/" + std::to_string(i), "file " + std::to_string(i), 86400 + i, code));
            }
            ASSERT_TRUE(pool.drain(code));
        }
        for (int i = 0; i < 2000; i += 97) {
            EXPECT_EQ(slurp(dir + "sub/" + std::to_string(i)), "file " + std::to_string(i));
            struct stat st {};
            ASSERT_EQ(::stat((dir + "sub/" + std::to_string(i)).c_str(), &st), 0);
            EXPECT_EQ(st.st_mtime, 86400 + i);
        }
    }
}

TEST(FilePool, TheFirstFailureStopsTheRest) {
    OutputDir root;
    const std::string dir = scratch("filepool-fail", root);
    FilePool pool(root, 2);
    int code = 0;
    ASSERT_TRUE(pool.write("a", "x", 0, code));
    ASSERT_TRUE(pool.drain(code));
    // The name exists: the file must be new.
    (void)pool.write("a", "y", 0, code);
    EXPECT_FALSE(pool.drain(code));
    EXPECT_EQ(code, EEXIST);
    EXPECT_FALSE(pool.write("b", "z", 0, code));
    EXPECT_EQ(slurp(dir + "a"), "x");
}

}  // namespace
}  // namespace drombix
