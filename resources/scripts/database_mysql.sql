CREATE TABLE IF NOT EXISTS `users` (
    `id` INT(11) NOT NULL AUTO_INCREMENT,
    `username` VARCHAR(64) NOT NULL,
    `password` VARCHAR(64) NOT NULL,
    `permissions` ENUM('Operator', 'Developer') NOT NULL,
    PRIMARY KEY (`id`),
    UNIQUE KEY `username` (`username`)
);

CREATE TABLE IF NOT EXISTS `sessions` (
    `id` INT(11) NOT NULL AUTO_INCREMENT,
    `name` VARCHAR(64) NOT NULL,
    `user` INT(11) NOT NULL,
    `project` VARCHAR(256) NOT NULL,
    `type` ENUM('Classification', 'Regression') NOT NULL,
    `start` TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP(),
    `end` TIMESTAMP NULL DEFAULT NULL,
    `frames` INT(11) DEFAULT NULL,
    PRIMARY KEY (`id`),
    UNIQUE KEY `name` (`name`),
    KEY `sessions_user__users_id` (`user`),
    CONSTRAINT `sessions_user__users_id` FOREIGN KEY (`user`) REFERENCES `users` (`id`) ON DELETE CASCADE ON UPDATE CASCADE
);

CREATE TABLE IF NOT EXISTS `log` (
    `id` INT(11) NOT NULL AUTO_INCREMENT,
    `message` TEXT NOT NULL,
    `user` INT(11) DEFAULT NULL,
    `session` INT(11) DEFAULT NULL,
    `timestamp` TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP(),
    PRIMARY KEY (`id`),
    KEY `log_user__users_id` (`user`),
    KEY `log_session__sessions_id` (`session`),
    CONSTRAINT `log_session__sessions_id` FOREIGN KEY (`session`) REFERENCES `sessions` (`id`) ON DELETE CASCADE ON UPDATE CASCADE,
    CONSTRAINT `log_user__users_id` FOREIGN KEY (`user`) REFERENCES `users` (`id`) ON DELETE CASCADE ON UPDATE CASCADE
);

CREATE TABLE IF NOT EXISTS `classes` (
    `id` INT(11) NOT NULL AUTO_INCREMENT,
    `session` INT(11) NOT NULL,
    `index` INT(11) NOT NULL,
    `name` VARCHAR(64) NOT NULL,
    `color` INT(10) unsigned NOT NULL,
    PRIMARY KEY (`id`),
    UNIQUE KEY `session_index_name` (`session`, `index`, `name`),
    CONSTRAINT `classes_session__sessions_id` FOREIGN KEY (`session`) REFERENCES `sessions` (`id`) ON DELETE CASCADE ON UPDATE CASCADE
);

CREATE TABLE IF NOT EXISTS `variables` (
    `id` INT(11) NOT NULL AUTO_INCREMENT,
    `session` INT(11) NOT NULL,
    `index` INT(11) NOT NULL,
    `name` VARCHAR(64) NOT NULL,
    PRIMARY KEY (`id`),
    UNIQUE KEY `session_index_name` (`session`, `index`, `name`),
    CONSTRAINT `variables_session__sessions_id` FOREIGN KEY (`session`) REFERENCES `sessions` (`id`) ON DELETE CASCADE ON UPDATE CASCADE
);

CREATE TABLE IF NOT EXISTS `objects` (
    `id` INT(11) NOT NULL AUTO_INCREMENT,
    `session` INT(11) NOT NULL,
    `index` INT(11) NOT NULL,
    `class` INT(11) NOT NULL,
    `size` INT(11) NOT NULL,
    `x` INT(11) NOT NULL,
    `y` INT(11) NOT NULL,
    `width` INT(11) NOT NULL,
    `height` INT(11) NOT NULL,
    PRIMARY KEY (`id`),
    UNIQUE KEY `session_index` (`session`, `index`),
    KEY `objects_class__classes_id` (`class`),
    CONSTRAINT `objects_class__classes_id` FOREIGN KEY (`class`) REFERENCES `classes` (`id`) ON DELETE CASCADE ON UPDATE CASCADE,
    CONSTRAINT `objects_session__sessions_id` FOREIGN KEY (`session`) REFERENCES `sessions` (`id`) ON DELETE CASCADE ON UPDATE CASCADE
);

CREATE TABLE IF NOT EXISTS `regression` (
    `id` INT(11) NOT NULL AUTO_INCREMENT,
    `session` INT(11) NOT NULL,
    `object` INT(11) NOT NULL,
    `variable` INT(11) NOT NULL,
    `value` FLOAT NOT NULL,
    PRIMARY KEY (`id`),
    UNIQUE KEY `session_object_variable` (`session`, `object`, `variable`),
    KEY `regression_object__objects_id` (`object`),
    KEY `regression_variable__variables_id` (`variable`),
    CONSTRAINT `regression_object__objects_id` FOREIGN KEY (`object`) REFERENCES `objects` (`id`) ON DELETE CASCADE ON UPDATE CASCADE,
    CONSTRAINT `regression_session__sessions_id` FOREIGN KEY (`session`) REFERENCES `sessions` (`id`) ON DELETE CASCADE ON UPDATE CASCADE,
    CONSTRAINT `regression_variable__variables_id` FOREIGN KEY (`variable`) REFERENCES `variables` (`id`) ON DELETE CASCADE ON UPDATE CASCADE
);

CREATE TABLE IF NOT EXISTS `cubes` (
    `id` INT(11) NOT NULL AUTO_INCREMENT,
    `session` INT(11) NOT NULL,
    `name` VARCHAR(64) NOT NULL,
    PRIMARY KEY (`id`),
    UNIQUE KEY `session_name` (`session`, `name`),
    CONSTRAINT `cubes_session__sessions_id` FOREIGN KEY (`session`) REFERENCES `sessions` (`id`) ON DELETE CASCADE ON UPDATE CASCADE
);

CREATE TABLE IF NOT EXISTS `annotations` (
    `id` INT(11) NOT NULL AUTO_INCREMENT,
    `session` INT(11) NOT NULL,
    `cube` INT(11) NOT NULL,
    `x` INT(11) NOT NULL,
    `y` INT(11) NOT NULL,
    `width` INT(11) NOT NULL,
    `height` INT(11) NOT NULL,
    `text` TEXT NOT NULL,
    PRIMARY KEY (`id`),
    KEY `annotations_cube__cubes_id` (`cube`),
    KEY `annotations_session__sessions_id` (`session`),
    CONSTRAINT `annotations_cube__cubes_id` FOREIGN KEY (`cube`) REFERENCES `cubes` (`id`) ON DELETE CASCADE ON UPDATE CASCADE,
    CONSTRAINT `annotations_session__sessions_id` FOREIGN KEY (`session`) REFERENCES `sessions` (`id`) ON DELETE CASCADE ON UPDATE CASCADE
);
