// The program's one application object.
#include "jovixserv/app/DovivServApp.h"

CDovivServApp theApp;
