// A network header reaching up into the document layer for a type.
#pragma once

#include "doc/document.h"
