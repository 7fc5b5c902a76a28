// A loadable module without a version stamp.
extern "C" int module_answer() {
    return 7;
}
