// The route table of the program.
