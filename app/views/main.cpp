/*
 * Entry point: passes the arguments to run_program and returns its exit status.
 */
#include "app/views/startup.h"

int main(int argc, char** argv) { return ostrel::run_program(argc, argv); }
