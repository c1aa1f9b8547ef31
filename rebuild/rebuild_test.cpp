#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/locks.h"
#include "rebuild/test_support.h"

namespace {

bool exists(const std::string& path) {
  return std::filesystem::exists(path);
}

// Every table of the demo database rebuilds, every index is judged, and the set opens.
TEST_F(RebuildTest, DemoDatabaseRebuildsEveryTable) {
  demo();
  for (IFIL& e : dictionary().catalog) {
    SCOPED_TRACE(e.tblname);
    rebuild_and_judge(e);
    EXPECT_EQ(e.tfilno, -1);
    EXPECT_EQ(isam_error().code, 0);
    const FileHeader h = header_on_disk(e.tblname + ".dat");
    EXPECT_EQ(h.version, kEngineVersion);
    EXPECT_EQ(h.update_flag, 0);
    EXPECT_EQ(h.member_count, 0);
    EXPECT_EQ(h.member_number, 0);
    EXPECT_EQ(h.extension_size, e.datextsiz);
    EXPECT_EQ(exists(e.tblname + ".idx"), e.noofidx > 0);
    EXPECT_FALSE(exists(rebuild_index_scratch(e.tblname + ".idx")));
    ASSERT_EQ(OPNSET(e), 0) << isam_error().code;
  }
  // Every file the rebuild opened is closed again (the sets opened above aside).
  ASSERT_EQ(CLSISAM(), 0);
}

}  // namespace
