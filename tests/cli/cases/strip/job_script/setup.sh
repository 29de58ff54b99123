: > job.vkjob
