// The object system's window-message filter (dblclick.cpp), installed by its start
// (obj_startup.cpp) and removed by its stop: double clicks in the drawing view edit objects.
#pragma once

// 1 installed, 0 not.
int mvl_obj_dblclk_filter_install();
void mvl_obj_dblclk_filter_remove();
