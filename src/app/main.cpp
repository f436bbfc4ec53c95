/*
 * Entry point; the exit status is whatever Program::Main returns.
 */
#include "app/Program.h"

int main(int argc, char** argv)
{
    return Nivara::Program::Main(argc, argv);
}
