#pragma once

// The X headers the harness uses, in one place. Xlib defines macros with common names:
// GoogleTest has a type called None, so its headers come first; and Xlib's `Status` would
// rename platform::Status in any file that includes result.h later, so that macro goes, after
// every Xlib header that uses it (the backend's among them).
// clang-format off
#include "platform/result.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#ifndef Status
#define Status int // as Xlib defines it: the backend's xlib.h, if included first, removed it
#endif
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
// clang-format on

#undef Status
