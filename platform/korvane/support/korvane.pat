; The host's own hatch patterns. Sizes are for a scale of 1 in drawing units.
;
*STRIPES, Parallel lines at 45 degrees
45, 0,0, 0,0.125
*GRID, A square grid of crossed lines
0, 0,0, 0,0.25
90, 0,0, 0,0.25
*DASHES, Dashed lines at 45 degrees, each line shifted half a step
45, 0,0, 0.1,0.2, 0.25,-0.15
*CHAIN, Long dashes and dots across the area
30, 0,0, 0,0.3, 0.5,-0.1,0,-0.1
*DIAMONDS, Two line families crossing at 60 degrees
60, 0,0, 0,0.2
120, 0,0, 0,0.2
