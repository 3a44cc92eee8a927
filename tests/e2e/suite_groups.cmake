# The behaviour suite's tests in the groups that the trees running it discover them in, as
# gtest filters, for their TIMEOUTs and labels: the whole cycle, at the usual resolution and at
# twice it; the start storms, which under Wine take longest of all; and the hostile command
# lines. The storms and the command lines are reliability tests too (docs/RELIABILITY.md).
set(SLIDESHOW_E2E_WHOLE_CYCLE
    "BehaviourTest.ShowsEveryPictureInTurnOnTimeAndWrapsAround:DoubleResolutionTest.*")
set(SLIDESHOW_E2E_START_STORMS "*/StartStormTest.*")
set(SLIDESHOW_E2E_COMMAND_LINES "*/CommandLineTest.*")
