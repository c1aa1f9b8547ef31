// The ISAM engine: one state, file slots by number, fixed- and variable-length data files
// and the node cache. Include this header to use the engine.
#pragma once

#include "engine/codec.h"
#include "engine/errors.h"
#include "engine/files.h"
#include "engine/header.h"
#include "engine/instance.h"
#include "engine/nodecache.h"
#include "engine/osfile.h"
#include "engine/records.h"
#include "engine/state.h"
