#pragma once

// The X headers the harness uses, in one place. GoogleTest has a type called None, which Xlib
// defines as a macro, so its headers come first.
// clang-format off
#include "platform/result.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
// clang-format on
