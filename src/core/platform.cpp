// Operating-system layer; filled in with the start-up code.
