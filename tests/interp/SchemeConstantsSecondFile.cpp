// A second source file that includes the constants header, for the test that every file holds its own copies.
#include "interp/InterpreterConstants.h"

const scheme::Cell* falseCellOfSecondFile() { return &scheme::falseCell; }
const scheme::Cell* nilCellOfSecondFile() { return &scheme::nilCell; }
