// The sibling input toolkit ZOR.
