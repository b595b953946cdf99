#pragma once
// The queue lives in its own library below the forms (programs and components that start other
// programs use it without the GUI); forms code keeps including it from here.
#include "platform/messages/Messages.h"
