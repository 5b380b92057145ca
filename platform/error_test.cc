/*
 * Pins the errno mapping to literal DOS numbers and checks that a raised error carries the stored
 * location code.
 */
#include "platform/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace quasp::platform {
namespace {

// EIO and EXDEV have no case of their own in ErrnoToDos, so both exercise its default, 57.
TEST(Error, ErrnoMapsToDosNumbers) {
  struct Case {
    int err;
    int dos;
  } cases[] = {
      {ENOENT, 53},      {ENOTDIR, 76}, {ENOSPC, 61},       {EDQUOT, 61}, {EACCES, 75},
      {EPERM, 75},       {EROFS, 75},   {EISDIR, 75},       {EEXIST, 75}, {EMFILE, 67},
      {ENFILE, 67},      {EIO, 57},     {ENAMETOOLONG, 64}, {EBUSY, 70},  {ETXTBSY, 70},
      {EWOULDBLOCK, 70}, {ENOMEM, 7},   {EXDEV, 57},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrnoToDos(c.err), c.dos) << "errno " << c.err;
  }
}

TEST(Error, RaiseCarriesNumberFileAndLocation) {
  // Raise takes no location argument but copies this stored code, so it must be set first.
  Step(3105);
  try {
    Raise(kDiskFull, "AREA1\\MSGT001.BBS");
    FAIL() << "Raise returned";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number(), 61);
    EXPECT_EQ(e.file(), "AREA1\\MSGT001.BBS");
    EXPECT_EQ(e.location(), 3105);
  }
  // Raising reads the code without resetting it.
  EXPECT_EQ(CurrentStep(), 3105);
}

}  // namespace
}  // namespace quasp::platform
