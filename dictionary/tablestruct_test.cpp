#include "dictionary/tablestruct.h"
