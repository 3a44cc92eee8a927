// The table of the seam's promises against the real backend linked in: the X11 backend on a
// private Xvfb, the Wayland backend on a headless compositor, or the Win32 backend under Wine.
#include "kit/error_printer.h"
#include "platform_contract.h"

#include <gtest/gtest.h>
#include <string>

namespace contract {
namespace {

class PlatformContractTest : public ::testing::TestWithParam<ContractCase> {};

TEST_P(PlatformContractTest, Holds) {
    if (auto const reason = backend_cannot_run())
        GTEST_SKIP() << *reason;
    auto backend = start_backend();
    ASSERT_TRUE(backend) << backend.error();
    GetParam().check(**backend);
}

INSTANTIATE_TEST_SUITE_P(PlatformContract, PlatformContractTest,
                         ::testing::ValuesIn(contract_cases()),
                         [](auto const& test) { return std::string(test.param.name); });

} // namespace
} // namespace contract
