// The attribute dialog: ten prompts and fields a page over the attribute values of a block
// reference. Texts stand as numbered keys (translation table mvlatte.dat).
@include "mavren.dcl"
mvl_ddatte : dialog {
  label = /*DCL-0001*/"Edit attribute values";
  : text { key = "ddatte"; width = 60; }
  : row {
    : text { key = "blnam"; label = /*DCL-0002*/"Block:"; }
    : text { key = "block"; width = 40; }
  }
  : boxed_column {
    : row { : text { key = "prompt_1"; width = 30; } : edit_box { key = "edit_1"; edit_width = 30; edit_limit = 255; } }
    : row { : text { key = "prompt_2"; width = 30; } : edit_box { key = "edit_2"; edit_width = 30; edit_limit = 255; } }
    : row { : text { key = "prompt_3"; width = 30; } : edit_box { key = "edit_3"; edit_width = 30; edit_limit = 255; } }
    : row { : text { key = "prompt_4"; width = 30; } : edit_box { key = "edit_4"; edit_width = 30; edit_limit = 255; } }
    : row { : text { key = "prompt_5"; width = 30; } : edit_box { key = "edit_5"; edit_width = 30; edit_limit = 255; } }
    : row { : text { key = "prompt_6"; width = 30; } : edit_box { key = "edit_6"; edit_width = 30; edit_limit = 255; } }
    : row { : text { key = "prompt_7"; width = 30; } : edit_box { key = "edit_7"; edit_width = 30; edit_limit = 255; } }
    : row { : text { key = "prompt_8"; width = 30; } : edit_box { key = "edit_8"; edit_width = 30; edit_limit = 255; } }
    : row { : text { key = "prompt_9"; width = 30; } : edit_box { key = "edit_9"; edit_width = 30; edit_limit = 255; } }
    : row { : text { key = "prompt_10"; width = 30; } : edit_box { key = "edit_10"; edit_width = 30; edit_limit = 255; } }
  }
  mvl_prev_next;
  spacer_1;
  mvl_ok_cancel_help;
}
