// page2mh: the pages of one document as Modified Huffman fax files.
#pragma once

int page2mh_main(int argc, char** argv);
