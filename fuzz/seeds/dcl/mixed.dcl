// A dialog with most kinds of tile.
@include "other.dcl";
pick_row : row {
  : edit_box { key = "value"; edit_width = 12; }
  : button { key = "pick"; label = "<"; }
}
sample : dialog {
  label = "Sample \"one\"";
  initial_focus = "value";
  : boxed_column { label = "Values";
    pick_row;
    : toggle { key = "flag"; label = "&Flag"; value = "1"; }
    : radio_row { : radio_button { key = "r1"; } : radio_button { key = "r2"; } }
    : popup_list { key = "kind"; list = "a\nb\nc"; }
    : list_box { key = "names"; height = 6; multiple_select = true; }
    : slider { key = "size"; min_value = 0; max_value = 100; }
  }
  : row { : image { key = "img"; width = 6; height = 3; color = dialog_background; }
          : image_button { key = "ib"; width = 10; aspect_ratio = 1.0; } }
  : paragraph { : text_part { label = "Line 1"; } : text_part { label = "Line 2"; } }
  /* the standard rows */
  spacer_1;
  ok_cancel_help_errtile;
}
