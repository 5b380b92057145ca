// Every test of the binary runs with the node's bases as the program has
// them, the Ezycom store, unless it puts another in (msgbase::SetStore) and
// back.
#include <gtest/gtest.h>

#include "ezycom/ezycom_store.h"
#include "msgbase/base_store.h"

namespace quasp::test_support {
namespace {

class EzycomStoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { msgbase::SetStore(&store_); }

 private:
  ezycom::EzycomStore store_;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new EzycomStoreEnvironment);

}  // namespace
}  // namespace quasp::test_support
