; The drawing saved by startup_scratch, opened: the old style names are renamed, the drawing
; keeps its limits.
(startup-report)
