# The program Picmoor: app/ browser/ loader/ preview/ actions/ config/ resources/.
