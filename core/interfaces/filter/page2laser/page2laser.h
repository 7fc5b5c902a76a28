// page2laser: stored fax pages on a 300-dpi LaserJet, every three pixels
// and rows made four.
#pragma once

int page2laser_main(int argc, char** argv);
