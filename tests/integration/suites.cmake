quorvane_integration_suite(server "Server.*")
quorvane_integration_suite(heartbeat "Heartbeat.*")
