// pageprint: prints stored pages of a print job on PCL and PostScript
// printers (standard output) or on a CUPS destination.
#pragma once

int pageprint_main(int argc, char** argv);
