// The repair layer: the driver of a repair run and the steps it calls in the layers below.
// The window (repair/window.h, with its Qt and native Windows sides) sits on top of it and is
// the only part that knows a toolkit.
#pragma once

#include "repair/compact.h"
#include "repair/driver.h"
#include "repair/guard.h"
#include "repair/steps.h"
