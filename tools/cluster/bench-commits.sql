-- One small committed write, as an upload's transaction ends: the commit waits for what synchronous_commit asks.
INSERT INTO bench_commits (at) VALUES (clock_timestamp());
