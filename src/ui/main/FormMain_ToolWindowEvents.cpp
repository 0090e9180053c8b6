#include "FormMain_Zarvo.h"

void TFormMain_Zarvo::CreateActions_Toolwindows() {}
