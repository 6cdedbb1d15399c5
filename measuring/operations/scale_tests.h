/*
 * Entry points of the two scale tests, each taking only the workspace.
 */
#pragma once

class app_workspace;

int test_hx_samples(app_workspace& ws);
int test_hx_timeout(app_workspace& ws);
