// The host editor's programming interface: script functions, commands, system variables,
// input, selection and documents. One umbrella for the interface groups.
#pragma once

#include "korvane/db/resbuf.h"
#include "korvane/ed/host_output.h"
#include "korvane/ed/kved_script.h"
#include "korvane/ed/kved_editor.h"
#include "korvane/ed/kved_viewports.h"
#include "korvane/ed/input/kved_input.h"
