// A Windows program that dies at once on an illegal instruction, as onnxruntime.dll's AMX kernels
// do under a Wine that has not been given the processor's AMX state. run-windows-tests starts it
// in the prefix the tests use, to show that a crash there ends the program with Wine's message
// instead of waiting for a debugger that nobody will close.
int main() {
    __builtin_trap();  // ud2
}
