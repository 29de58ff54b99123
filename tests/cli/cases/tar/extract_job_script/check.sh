# The job did not run.
test ! -e job.vka
