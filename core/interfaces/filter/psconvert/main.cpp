// Hands the command line to psconvert_main and returns its exit status.
int psconvert_main(int argc, char** argv);

int main(int argc, char** argv) {
    return psconvert_main(argc, argv);
}
