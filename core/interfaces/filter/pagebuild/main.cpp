#include <cstdio>

#include "pagebuild/pagebuild.h"

int main() {
    return pb_main(stdin);
}
