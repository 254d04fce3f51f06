// Shared definitions of the product's dialogs: the texts stand as numbered keys, which the
// translation table of the same name (mavren.dat) turns into the user's language.
mvl_ok_cancel_help : column {
  : row {
    fixed_width = true;
    alignment = centered;
    : retirement_button { key = "accept"; label = /*DCL-0001*/"OK"; is_default = true; }
    : retirement_button { key = "cancel"; label = /*DCL-0002*/"Cancel"; is_cancel = true; }
    : retirement_button { key = "help"; label = /*DCL-0003*/"Help"; }
  }
}
mvl_prev_next : row {
  fixed_width = true;
  alignment = centered;
  : button { key = "voriger"; label = /*DCL-0004*/"<< Previous"; }
  : button { key = "next"; label = /*DCL-0005*/"Next >>"; }
}
mvl_dia_row : row {
  : image { key = "mvldia"; width = 6; height = 3; color = dialog_background; }
  errtile;
}
