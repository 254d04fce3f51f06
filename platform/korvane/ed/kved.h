// The host editor's programming interface: script functions, system variables, commands,
// reactors, documents and transactions, modules and files, viewports, input and selection. One
// umbrella for the interface groups.
#pragma once

#include "korvane/db/resbuf.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_modules.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/kved_script.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ed/kved_transactions.h"
#include "korvane/ed/kved_statusbar.h"
#include "korvane/ed/kved_viewports.h"
#include "korvane/rx/host_output.h"
