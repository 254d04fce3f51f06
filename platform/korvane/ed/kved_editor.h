#pragma once

#include "korvane/db/resbuf.h"
