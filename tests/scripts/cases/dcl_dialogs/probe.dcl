probe : dialog { label = "Probe"; : edit_box { key = "n"; } ok_cancel; }
