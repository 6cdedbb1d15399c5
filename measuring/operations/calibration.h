#pragma once

class app_workspace;
