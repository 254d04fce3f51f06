mvl_easydialog : dialog {
   label = "Title";
   initial_focus = "button1";
   : row {
      : column {
         spacer;
         : paragraph {
            : text_part { label = "a \"quoted\" \\ line"; }
         }
         spacer_1;
      }
   }
   : row {
      spacer;
      : button {
         key = "button1";
         label = "Save";
         mnemonic = "S";
         is_default=true;
      }
      spacer;
   }
}
