;; A custom pattern found by its name.
*WEAVE, Crossed lines at 30 and 120 degrees
30, 0,0, 0,0.5
120, 0,0, 0,0.5, 1,-0.25
